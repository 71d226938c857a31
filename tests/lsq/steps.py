# The decomposition, fit and covariance steps followed one by one in Python floats (IEEE double,
# correctly rounded sqrt), 1-based; prints the exact bits that the bit-for-bit lsq tests expect.
# Run: python3 tests/lsq/steps.py
import math
def sign(a,b): return abs(a) if b>=0.0 else -abs(a)
def hyp(a,b):
    p=abs(a); q=abs(b)
    if p>q: return p*math.sqrt(1.0+(q/p)*(q/p))
    if q==0.0: return 0.0
    return q*math.sqrt(1.0+(p/q)*(p/q))
def svd(Arows):
    m=len(Arows); n=len(Arows[0])
    A=[[0.0]*(n+1) for _ in range(m+1)]
    for i in range(m):
        for j in range(n): A[i+1][j+1]=float(Arows[i][j])
    w=[0.0]*(n+1); V=[[0.0]*(n+1) for _ in range(n+1)]; e=[0.0]*(n+1)
    g=scale=nb=0.0; s=f=h=0.0; l=0
    for i in range(1,n+1):
        l=i+1; e[i]=scale*g; g=s=scale=0.0
        if i<=m:
            scale=0.0
            for k in range(i,m+1): scale+=abs(A[k][i])
            if scale!=0.0:
                for k in range(i,m+1):
                    A[k][i]/=scale; s+=A[k][i]*A[k][i]
                f=A[i][i]; g=-sign(math.sqrt(s),f); h=f*g-s; A[i][i]=f-g
                for j in range(l,n+1):
                    s=0.0
                    for k in range(i,m+1): s+=A[k][i]*A[k][j]
                    f=s/h
                    for k in range(i,m+1): A[k][j]+=f*A[k][i]
                for k in range(i,m+1): A[k][i]*=scale
        w[i]=scale*g; g=s=scale=0.0
        if i<=m and i!=n:
            for k in range(l,n+1): scale+=abs(A[i][k])
            if scale!=0.0:
                for k in range(l,n+1):
                    A[i][k]/=scale; s+=A[i][k]*A[i][k]
                f=A[i][l]; g=-sign(math.sqrt(s),f); h=f*g-s; A[i][l]=f-g
                for k in range(l,n+1): e[k]=A[i][k]/h
                for j in range(l,m+1):
                    s=0.0
                    for k in range(l,n+1): s+=A[j][k]*A[i][k]
                    for k in range(l,n+1): A[j][k]+=s*e[k]
                for k in range(l,n+1): A[i][k]*=scale
        t=abs(w[i])+abs(e[i])
        if t>nb: nb=t
    for i in range(n,0,-1):
        if i<n:
            if g!=0.0:
                for j in range(l,n+1): V[j][i]=(A[i][j]/A[i][l])/g
                for j in range(l,n+1):
                    s=0.0
                    for k in range(l,n+1): s+=A[i][k]*V[k][j]
                    for k in range(l,n+1): V[k][j]+=s*V[k][i]
            for j in range(l,n+1): V[i][j]=0.0; V[j][i]=0.0
        V[i][i]=1.0; g=e[i]; l=i
    for i in range(min(m,n),0,-1):
        l=i+1; g=w[i]
        for j in range(l,n+1): A[i][j]=0.0
        if g!=0.0:
            g=1.0/g
            for j in range(l,n+1):
                s=0.0
                for k in range(l,m+1): s+=A[k][i]*A[k][j]
                f=(s/A[i][i])*g
                for k in range(i,m+1): A[k][j]+=f*A[k][i]
            for j in range(i,m+1): A[j][i]*=g
        else:
            for j in range(i,m+1): A[j][i]=0.0
        A[i][i]+=1.0
    neg=lambda v: abs(v)+nb==nb
    for k in range(n,0,-1):
        for its in range(1,31):
            flag=True
            for l in range(k,0,-1):
                nm=l-1
                if neg(e[l]): flag=False; break
                if neg(w[nm]): break
            if flag:
                c=0.0; s=1.0
                for i in range(l,k+1):
                    f=s*e[i]; e[i]=c*e[i]
                    if neg(f): break
                    g=w[i]; h=hyp(f,g); w[i]=h; h=1.0/h; c=g*h; s=-f*h
                    for j in range(1,m+1):
                        y=A[j][nm]; z=A[j][i]; A[j][nm]=y*c+z*s; A[j][i]=-y*s+z*c
            z=w[k]
            if l==k:
                if z<0.0:
                    w[k]=-z
                    for j in range(1,n+1): V[j][k]=-V[j][k]
                break
            if its==30: print("NO CONVERGENCE")
            x=w[l]; nm=k-1; y=w[nm]; g=e[nm]; h=e[k]
            f=((y-z)*(y+z)+(g-h)*(g+h))/(2.0*h*y)
            g=hyp(f,1.0)
            f=((x-z)*(x+z)+h*(y/(f+sign(g,f))-h))/x
            c=s=1.0
            for j in range(l,nm+1):
                i=j+1
                g=e[i]; y=w[i]; h=s*g; g=c*g; z=hyp(f,h); e[j]=z; c=f/z; s=h/z
                f=x*c+g*s; g=-x*s+g*c; h=y*s; y=y*c
                for jj in range(1,n+1):
                    x=V[jj][j]; z=V[jj][i]; V[jj][j]=x*c+z*s; V[jj][i]=-x*s+z*c
                z=hyp(f,h); w[j]=z
                if z!=0.0:
                    z=1.0/z; c=f*z; s=h*z
                f=c*g+s*y; x=-s*g+c*y
                for jj in range(1,m+1):
                    y=A[jj][j]; z=A[jj][i]; A[jj][j]=y*c+z*s; A[jj][i]=-y*s+z*c
            e[l]=0.0; e[k]=f; w[k]=x
    return A,w,V,m,n

Arows=[[2.3,-1.1,0.7,1.9],[1.3,3.1,-2.9,0.1],[0.3,1.7,4.1,-0.6],[-3.7,0.9,1.1,2.2],[1.9,-2.1,0.3,-1.3],[0.7,0.2,-1.9,3.3]]
A,w,V,m,n=svd(Arows)
print("w", [x.hex() for x in w[1:]])
print("U", [[A[i][j].hex() for j in range(1,n+1)] for i in range(1,m+1)])
print("V", [[V[i][j].hex() for j in range(1,n+1)] for i in range(1,n+1)])
print("w", w[1:])

# the fit and the covariance
N=40; M=5
X=[[1,0.1*i,0.3*((i*7)%5)-0.7,0.01*i*i,0.2*((i*3)%7)-0.5] for i in range(N)]
Y=[0.9+2.1*0.1*i+0.37*((i*5)%3)+0.05*((i*3)%4) for i in range(N)]
SIG=[0.1+0.07*((i*11)%9) for i in range(N)]
U=[[X[i][j]*(1.0/SIG[i]) for j in range(M)] for i in range(N)]
b=[Y[i]*(1.0/SIG[i]) for i in range(N)]
A,w,V,_,_=svd(U)
wmax=0.0
for j in range(1,M+1):
    if w[j]>wmax: wmax=w[j]
th=9.999999747378752e-06*wmax
for j in range(1,M+1):
    if w[j]<th: w[j]=0.0
t=[0.0]*(M+1)
for j in range(1,M+1):
    s=0.0
    if w[j]!=0.0:
        for i in range(1,N+1): s+=A[i][j]*b[i-1]
        s/=w[j]
    t[j]=s
a=[0.0]*(M+1)
for j in range(1,M+1):
    s=0.0
    for k in range(1,M+1): s+=V[j][k]*t[k]
    a[j]=s
chisq=0.0
for i in range(N):
    fit=0.0
    for j in range(1,M+1): fit+=a[j]*X[i][j-1]
    r=(Y[i]-fit)/SIG[i]; chisq+=r*r
q=[0.0]*(M+1)
for i in range(1,M+1):
    q[i]=1.0/(w[i]*w[i]) if w[i]!=0.0 else 0.0
C=[[0.0]*(M+1) for _ in range(M+1)]
for i in range(1,M+1):
    for j in range(1,i+1):
        s=0.0
        for k in range(1,M+1): s+=V[i][k]*V[j][k]*q[k]
        C[i][j]=s; C[j][i]=s
print("fit a", [x.hex() for x in a[1:]], a[1:])
print("chisq", chisq.hex(), chisq)
print("w", [x.hex() for x in w[1:]])
for i in range(1,M+1): print("C", ", ".join(C[i][j].hex() for j in range(1,M+1)))
